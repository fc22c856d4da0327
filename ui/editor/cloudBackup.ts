// Backs a saved chapter up to the hosted storage of the signed-in writer.

export const backupBucket = 'penmar-backups';

export interface BackupUser {
  id: string;
}

// The part of the hosted service's storage client that a backup needs. The
// hosted service's own client fits it as it is (`client.storage`).
export interface BackupStorage {
  from(bucket: string): {
    upload(
      path: string,
      body: Blob,
      options: { contentType: string; upsert: boolean },
    ): Promise<{ error: unknown }>;
  };
}

let storage: BackupStorage | null = null;

// The account code hands over the storage of the one hosted-service client
// when it is made. Until then there is nowhere to back up to.
export function setBackupStorage(next: BackupStorage | null): void {
  storage = next;
}

export function backupPath(user: BackupUser, projectId: string, chapterId: string): string {
  return `${user.id}/${projectId}/${chapterId}.lexical`;
}

// Uploads exactly the saved document text, replacing the previous backup of
// the chapter, and fails with the storage service's error.
export async function CloudBackup(
  user: BackupUser,
  projectId: string,
  chapterId: string,
  content: string,
  target: BackupStorage | null = storage,
): Promise<void> {
  if (!target) throw new Error('No hosted storage client');
  const body = new Blob([content], { type: 'application/json' });
  const { error } = await target
    .from(backupBucket)
    .upload(backupPath(user, projectId, chapterId), body, { contentType: 'application/json', upsert: true });
  if (error) throw error;
}
